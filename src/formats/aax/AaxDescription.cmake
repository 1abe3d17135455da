# What Halvane.aaxplugin registers with an AAX host. The AAX build (HalvaneAax.cmake) and the
# test that checks these values against the processor (halvane_aax_description_tests) both
# read them from here.

# Effect id: the same text as the CLAP plug-in id, so both deliverables name the same effect.
set(HALVANE_AAX_EFFECT_ID "com.quillfen.halvane")
set(HALVANE_AAX_MANUFACTURER "ZEL-Quillfen")

# Package names, in order, are the description and then the plug-in name; effect names are
# the plug-in name and then the processor's own name ("Halvane"), duplicates removed.
set(HALVANE_AAX_DESCRIPTION "Halvane")
set(HALVANE_AAX_PLUGIN_NAME "Halvane Plugin")
set(HALVANE_AAX_BUNDLE_NAME "Halvane")            # Halvane.aaxplugin
set(HALVANE_AAX_VERSION "${PROJECT_VERSION}")     # package version 0x40004 for 4.0.4

# JUCE's name for AAX_ePlugInCategory_Reverb, and that category's bit.
set(HALVANE_AAX_CATEGORY "ePlugInCategory_Reverb")
set(HALVANE_AAX_CATEGORY_BIT 8)

set(HALVANE_AAX_MANUFACTURER_CODE "QLFN")
set(HALVANE_AAX_PRODUCT_CODE "hvN5")

# The plug-in ids the processor gives for its one stem configuration, real-time and offline
# (AudioSuite, offered).
set(HALVANE_AAX_NATIVE_ID "jcaa")
set(HALVANE_AAX_AUDIOSUITE_ID "jyaa")

# Stem formats: stereo in, stereo out, and a mono side-chain input.
set(HALVANE_AAX_INPUT_STEM "stereo")
set(HALVANE_AAX_OUTPUT_STEM "stereo")
set(HALVANE_AAX_SIDECHAIN_STEM "mono")

# The host may bypass the plug-in (through the wrapper's own "Master Bypass", the processor
# has no bypass parameter) and may use it as multi-mono.
set(HALVANE_AAX_BYPASS_ALLOWED ON)
set(HALVANE_AAX_MULTI_MONO_ALLOWED ON)
set(HALVANE_AAX_PARAMETER_COUNT 20)

# These values as compile definitions of a test that checks them (on Linux and under Wine).
function(halvane_add_aax_description_definitions target)
    target_compile_definitions(${target} PRIVATE
        HALVANE_AAX_EFFECT_ID="${HALVANE_AAX_EFFECT_ID}"
        HALVANE_AAX_MANUFACTURER="${HALVANE_AAX_MANUFACTURER}"
        HALVANE_AAX_DESCRIPTION="${HALVANE_AAX_DESCRIPTION}"
        HALVANE_AAX_PLUGIN_NAME="${HALVANE_AAX_PLUGIN_NAME}"
        HALVANE_AAX_VERSION="${HALVANE_AAX_VERSION}"
        HALVANE_AAX_CATEGORY_BIT=${HALVANE_AAX_CATEGORY_BIT}
        HALVANE_AAX_MANUFACTURER_CODE="${HALVANE_AAX_MANUFACTURER_CODE}"
        HALVANE_AAX_PRODUCT_CODE="${HALVANE_AAX_PRODUCT_CODE}"
        HALVANE_AAX_NATIVE_ID="${HALVANE_AAX_NATIVE_ID}"
        HALVANE_AAX_AUDIOSUITE_ID="${HALVANE_AAX_AUDIOSUITE_ID}"
        HALVANE_AAX_INPUT_STEM="${HALVANE_AAX_INPUT_STEM}"
        HALVANE_AAX_OUTPUT_STEM="${HALVANE_AAX_OUTPUT_STEM}"
        HALVANE_AAX_SIDECHAIN_STEM="${HALVANE_AAX_SIDECHAIN_STEM}"
        HALVANE_AAX_BYPASS_ALLOWED=$<BOOL:${HALVANE_AAX_BYPASS_ALLOWED}>
        HALVANE_AAX_PARAMETER_COUNT=${HALVANE_AAX_PARAMETER_COUNT})
endfunction()
