# Where an installation under a prefix puts each part. Read by the install step and by the
# uninstall script, so both agree.
#
# A prefix equal to the user's home folder is a per-user installation into the folders every
# host searches for its user: ~/.clap, ~/.lv2, ~/.vst3, and the programs into ~/.local/bin.
# Any other prefix (/usr, /usr/local, the Debian package) is a system installation into
# <prefix>/lib/clap, <prefix>/lib/lv2, <prefix>/lib/vst3 and <prefix>/bin.
#
# Sets halvane_clap_dir, halvane_lv2_dir, halvane_vst3_dir, halvane_bin_dir and
# halvane_manifest (the list of what was installed, which uninstalling reads), all absolute,
# and the same folders relative to the prefix as halvane_clap_subdir and so on.
function(halvane_install_layout prefix)
    cmake_path(NORMAL_PATH prefix OUTPUT_VARIABLE prefix)
    string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
    set(home "$ENV{HOME}")
    if(home)
        cmake_path(NORMAL_PATH home OUTPUT_VARIABLE home)
        string(REGEX REPLACE "(.)/+$" "\\1" home "${home}")
    endif()

    if(home AND prefix STREQUAL home)
        set(clap ".clap")
        set(lv2 ".lv2")
        set(vst3 ".vst3")
        set(bin ".local/bin")
        set(share ".local/share/halvane")
    else()
        set(clap "lib/clap")
        set(lv2 "lib/lv2")
        set(vst3 "lib/vst3")
        set(bin "bin")
        set(share "share/halvane")
    endif()

    foreach(part IN ITEMS clap lv2 vst3 bin)
        set(halvane_${part}_subdir "${${part}}" PARENT_SCOPE)
        set(halvane_${part}_dir "${prefix}/${${part}}" PARENT_SCOPE)
    endforeach()
    set(halvane_manifest "${prefix}/${share}/install-manifest.txt" PARENT_SCOPE)
endfunction()
