# The launcher's portable code: no windows.h, so the same sources build for
# the launcher, the generator and the native tests. What it needs of the
# system comes through the platform_*.h seams.
add_library(corvane_portable STATIC
  ${CMAKE_CURRENT_LIST_DIR}/archive_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decision_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extraction_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/class_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/java_release.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/java_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/runtime_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/capture_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/internal_errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/message_format.cpp)
target_include_directories(corvane_portable PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../jvm ${CMAKE_CURRENT_LIST_DIR}/../resources
  ${CMAKE_CURRENT_LIST_DIR}/../ui
  ${CORVANE_GENERATED_INCLUDE})
target_compile_options(corvane_portable PRIVATE -Wall -Wextra)
if(WIN32)
  target_compile_options(corvane_portable PRIVATE ${CORVANE_LAUNCHER_FLAGS})
endif()

# Hosting the virtual machine: the JNI sequences, the option list and the
# hooks. Portable too, so they run natively against OpenJDK's libjvm.so.
add_library(corvane_hosting STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/class_data_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/java_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/jvm_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/main_invocation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/vm_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jvm/vm_options.cpp)
target_link_libraries(corvane_hosting PUBLIC corvane_portable)
target_compile_options(corvane_hosting PRIVATE -Wall -Wextra)
if(WIN32)
  target_compile_options(corvane_hosting PRIVATE ${CORVANE_LAUNCHER_FLAGS})
endif()

# The room above the others: the launch sequence and the composition of the
# configuration's loading. Its portable part is a library of its own, so the
# native tests run the same composition.
add_library(corvane_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/../startup/load_configuration.cpp)
target_include_directories(corvane_startup PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../startup)
target_link_libraries(corvane_startup PUBLIC corvane_portable)
target_compile_options(corvane_startup PRIVATE -Wall -Wextra)
if(WIN32)
  target_compile_options(corvane_startup PRIVATE ${CORVANE_LAUNCHER_FLAGS})
endif()
