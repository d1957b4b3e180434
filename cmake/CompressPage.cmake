# cmake -DGZIP_PROGRAM=... -DINPUT=page.1 -DOUTPUT=page.1.gz -P CompressPage.cmake
# Compresses one manual page at the highest level, without the name or time stamp of the
# source, so that the same page always gives the same bytes.
execute_process(
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${INPUT}
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "gzip failed on ${INPUT}: ${status}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
