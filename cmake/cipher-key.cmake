# The key that hides the main class name in the string table. It protects
# nothing (anyone with the executable has it); it only keeps the class name
# from showing up in a casual look at the file. Launcher and generator must
# agree, so both builds take it from this one cache variable.
set(CORVANE_CIPHER_KEY "q7Vx2Lp9Kd4Rt8Wz" CACHE STRING "16 printable characters that encipher the main class")
string(LENGTH "${CORVANE_CIPHER_KEY}" _corvane_key_length)
if(NOT _corvane_key_length EQUAL 16)
  message(FATAL_ERROR "CORVANE_CIPHER_KEY must be exactly 16 characters, not ${_corvane_key_length}")
endif()
string(FIND "${CORVANE_CIPHER_KEY}" "\"" _corvane_quote)
string(FIND "${CORVANE_CIPHER_KEY}" "\\" _corvane_backslash)
if(NOT CORVANE_CIPHER_KEY MATCHES "^[ -~]+$" OR _corvane_quote GREATER -1 OR _corvane_backslash GREATER -1)
  message(FATAL_ERROR "CORVANE_CIPHER_KEY must be printable ASCII without '\"' or '\\'")
endif()
set(CORVANE_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../config/cipher_key.h.in ${CORVANE_GENERATED_INCLUDE}/config/cipher_key.h @ONLY)
