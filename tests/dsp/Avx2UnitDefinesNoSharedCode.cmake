# The AVX2 and AVX-512 units (every source named *Avx2.cpp or *Avx512.cpp) are the only ones built
# with -mavx2 or -mavx512f. Any inline
# function or template such a unit emits as a weak (shared) definition may be the copy the linker
# keeps for every other unit too, and then a processor without AVX2 stops on an illegal instruction
# far from the code that needed it. So each of them must define only its own strong functions.
#   cmake -DNM=<nm> -DOBJECTS=<objects of halvane_dsp, ;-separated> -P Avx2UnitDefinesNoSharedCode.cmake

set(units "")
foreach(object IN LISTS OBJECTS)
    get_filename_component(name "${object}" NAME)
    if(name MATCHES "Avx(2|512)\\.")
        list(APPEND units "${object}")
    endif()
endforeach()
if(NOT units)
    message(FATAL_ERROR "no AVX2 unit among the objects: ${OBJECTS}")
endif()

set(failures "")
foreach(unit IN LISTS units)
    get_filename_component(unitName "${unit}" NAME)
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
        string(APPEND failures "\n${unitName} defines no function at all; is this the right object?")
    elseif(shared)
        string(REPLACE ";" "\n    " shared "${shared}")
        string(APPEND failures "\n${unitName} defines shared code the linker may use everywhere:\n    ${shared}")
    else()
        message(STATUS "${unitName}: ${strong} functions of its own, no shared definitions")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
