# Writes OUTPUT, a header defining CORVANE_REVISION as the source revision of
# SOURCE_DIR (`unknown` outside a git checkout). The file is rewritten only
# when the revision changed, so an unchanged checkout rebuilds nothing.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE revision RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision unknown)
endif()
file(WRITE "${OUTPUT}.tmp" "#define CORVANE_REVISION \"${revision}\"\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
