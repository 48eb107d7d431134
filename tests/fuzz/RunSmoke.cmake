# Runs one fuzz target for SECONDS over a fresh copy of its seed corpus in WORK, so that the
# committed corpus never receives generated inputs. Fails when the target reports anything.
foreach(var FUZZER SEEDS DICT WORK SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "RunSmoke.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(COPY ${SEEDS}/ DESTINATION ${WORK}/corpus)

execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -dict=${DICT}
                        -artifact_prefix=${WORK}/artifacts/ -print_final_stats=1
                        ${WORK}/corpus
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(GLOB found ${WORK}/artifacts/*)
    message(FATAL_ERROR "${FUZZER} failed (${result}); reproducers: ${found}")
endif()
