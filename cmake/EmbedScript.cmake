# Run as a script: writes OUTPUT, a header that holds the JavaScript file INPUT as the constant
# NAME, so the page scripts stay .js files that JavaScript tools read.
file(READ "${INPUT}" body)
if(body MATCHES "\\)JS\"")
  message(FATAL_ERROR "${INPUT} holds the raw string's closing sequence )JS\"")
endif()
get_filename_component(file_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Made at build time from ${file_name}.
#pragma once

namespace arbora {

inline constexpr const char* ${NAME} = R\"JS(${body})JS\";

}  // namespace arbora
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
