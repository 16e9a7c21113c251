# The registry stand-in's file reader, and the service's configuration read
# through it.
set(platform_dir ${PROJECT_SOURCE_DIR}/src/platform)
set(service_dir ${PROJECT_SOURCE_DIR}/src/service)
tolvi_fuzz_target(registry_file
  ${platform_dir}/registry_file.cpp
  ${platform_dir}/registry.cpp
  ${platform_dir}/text_encoding.cpp
  ${platform_dir}/platform_path.cpp
  ${service_dir}/registry_values.cpp
  ${service_dir}/server_config.cpp)
target_include_directories(fuzz_registry_file PRIVATE ${platform_dir} ${service_dir})
