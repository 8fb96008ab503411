# cmake --install: the model library with its soname, its C headers, a pkg-config file and a CMake
# package (imported target Plandrix::PlandrixAPI), and the converter. The converter loads the
# library from its own folder only, so it is installed in a folder of its own beside a link to the
# library, and bin/ holds a link to it.
include(CMakePackageConfigHelpers)

set(pd_program_dir ${CMAKE_INSTALL_LIBDIR}/plandrix)
set(pd_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Plandrix)

install(TARGETS PlandrixAPI EXPORT PlandrixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/api/include/plandrix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT PlandrixTargets NAMESPACE Plandrix:: DESTINATION ${pd_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/PlandrixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/PlandrixConfig.cmake INSTALL_DESTINATION ${pd_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/PlandrixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/PlandrixConfig.cmake ${CMAKE_BINARY_DIR}/install/PlandrixConfigVersion.cmake
  DESTINATION ${pd_cmake_dir})

# Relocatable: the prefix is found from the file's own place, so --prefix at install time holds.
file(RELATIVE_PATH pd_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pd_pc_to_prefix "${pd_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/plandrix.pc.in ${CMAKE_BINARY_DIR}/install/plandrix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/plandrix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS PDConvert RUNTIME DESTINATION ${pd_program_dir})
install(FILES ${PROJECT_SOURCE_DIR}/converter/program/icons/pdcvt.png DESTINATION ${pd_program_dir})
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../libPlandrixAPI.so.${PROJECT_VERSION_MAJOR} \"\${root}/${pd_program_dir}/libPlandrixAPI.so\" SYMBOLIC)
  file(RELATIVE_PATH to_program \"\${root}/${CMAKE_INSTALL_BINDIR}\" \"\${root}/${pd_program_dir}/PDConvert\")
  file(CREATE_LINK \"\${to_program}\" \"\${root}/${CMAKE_INSTALL_BINDIR}/PDConvert\" SYMBOLIC)
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_BINDIR}/PDConvert -> \${to_program}\")")
