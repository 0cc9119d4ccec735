# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): debug packages for a configuration
# compiled with debug information; otherwise the binaries are stripped and there are none.
set(zant_config "${CPACK_BUILD_CONFIG}")
if(NOT zant_config)
  set(zant_config "${CPACK_ZANT_DEFAULT_CONFIG}")
endif()
# list(FIND), not IN_LIST: cpack reads this file under the old policies.
list(FIND CPACK_ZANT_DEBUG_INFO_CONFIGS "${zant_config}" zant_found)
if(zant_found EQUAL -1)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
  set(CPACK_STRIP_FILES ON)
endif()
unset(zant_config)
unset(zant_found)
