# The AVX2 unit is the only one built with -mavx2. Any inline function or template it emits as a
# weak (shared) definition may be the copy the linker keeps for every other unit too, and then a
# processor without AVX2 stops on an illegal instruction far from the network. So the unit must
# define only its own strong functions.
#   cmake -DNM=<nm> -DOBJECTS=<objects of halvane_dsp, ;-separated> -P Avx2UnitDefinesNoSharedCode.cmake

set(unit "")
foreach(object IN LISTS OBJECTS)
    if(object MATCHES "ReverbNetworkAvx2")
        set(unit "${object}")
    endif()
endforeach()
if(unit STREQUAL "")
    message(FATAL_ERROR "no AVX2 unit among the objects: ${OBJECTS}")
endif()

execute_process(COMMAND "${NM}" --defined-only "${unit}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${unit}")
endif()

string(REPLACE "\n" ";" lines "${symbols}")
set(shared "")
set(strong 0)
foreach(line IN LISTS lines)
    # "<address> <kind> <name>": W and V are weak definitions, u a unique global (a template's
    # static); the personality routine's reference is data every C++ unit shares.
    if(line MATCHES "^[0-9a-fA-F]+ [WVu] (.*)$")
        set(name "${CMAKE_MATCH_1}")
        if(NOT name MATCHES "^DW\\.ref\\.")
            list(APPEND shared "${name}")
        endif()
    elseif(line MATCHES "^[0-9a-fA-F]+ T ")
        math(EXPR strong "${strong} + 1")
    endif()
endforeach()

if(strong EQUAL 0)
    message(FATAL_ERROR "the AVX2 unit defines no function at all; is this the right object?")
endif()
if(shared)
    message(FATAL_ERROR "the AVX2 unit defines shared code the linker may use everywhere:\n  ${shared}")
endif()
message(STATUS "AVX2 unit: ${strong} functions of its own, no shared definitions")
