# A whole call request through the call front end and the simulated library.
set(web_dir ${PROJECT_SOURCE_DIR}/src/web)
tolvi_fuzz_target(call_request
  ${web_dir}/call_request.cpp
  ${web_dir}/form_body.cpp
  ${web_dir}/debug_log.cpp
  ${web_dir}/password_store.cpp
  ${web_dir}/password_digest.cpp
  ${web_dir}/password_file.cpp
  ${web_dir}/login_guard.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/platform_path.cpp)
target_include_directories(fuzz_call_request PRIVATE ${web_dir} ${PROJECT_SOURCE_DIR}/src/platform)
target_compile_definitions(fuzz_call_request PRIVATE TOLVI_DEFAULT_PASSWORD="fuzz-pw")
target_link_libraries(fuzz_call_request PRIVATE tolvi_core PkgConfig::RHASH Threads::Threads)
