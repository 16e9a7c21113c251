# The password file reader and its atomic rewrite.
tolvi_fuzz_target(password_file ${PROJECT_SOURCE_DIR}/src/web/password_file.cpp)
target_include_directories(fuzz_password_file PRIVATE ${PROJECT_SOURCE_DIR}/src/web)
target_link_libraries(fuzz_password_file PRIVATE tolvi_common)
