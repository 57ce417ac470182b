# The regression run of one fuzz target (the test fuzz.NAME, see libfuzzer.cmake):
#   cmake -DFUZZER=prog -DSEEDS=dir -DWORK=dir -DMAX_LEN=n -DTIMEOUT=s -DRUNS=n -P fuzzrun.cmake
# First every seed once, whole; then RUNS inputs (none with RUNS=0) mutated from the
# seeds with a fixed random seed. Any finding (crash, sanitizer report, leak, hang,
# allocation beyond the limit) fails the run; it is kept in WORK/artifacts/.
foreach(v FUZZER SEEDS WORK MAX_LEN TIMEOUT RUNS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "fuzzrun.cmake: -D${v}=... missing")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(GLOB seeds LIST_DIRECTORIES false ${SEEDS}/*)
if(NOT seeds)
  message(FATAL_ERROR "${SEEDS}: no seeds")
endif()
list(SORT seeds)
set(limits -artifact_prefix=${WORK}/artifacts/ -timeout=${TIMEOUT} -rss_limit_mb=2048)

execute_process(COMMAND ${FUZZER} ${limits} ${seeds} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER}: a seed of ${SEEDS} fails (${rc}), see above")
endif()

if(RUNS EQUAL 0)
  return()
endif()
# New inputs go to the first folder only: the seeds stay as they are.
execute_process(COMMAND ${FUZZER} ${limits} -seed=1 -runs=${RUNS} -max_len=${MAX_LEN} ${WORK}/corpus ${SEEDS}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(GLOB findings ${WORK}/artifacts/*)
  message(FATAL_ERROR "${FUZZER}: a mutated input fails (${rc}), see above; kept: ${findings}")
endif()
