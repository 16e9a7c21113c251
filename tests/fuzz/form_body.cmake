# The form body reader and URL decoder, alone.
tolvi_fuzz_target(form_body ${PROJECT_SOURCE_DIR}/src/web/form_body.cpp)
target_include_directories(fuzz_form_body PRIVATE ${PROJECT_SOURCE_DIR}/src/web)
