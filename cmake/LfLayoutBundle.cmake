# Build-time script (cmake -P) run by the lf_sign_bundle target before
# signing: lays out a sample bundle of testing/bundles/ in macOS form.
# In: LF_BUNDLE_DIR (the bundle folder), LF_SAMPLE_DIR (the sample),
#     LF_SAMPLE_LIBRARY (the stand-in for the desktop application's library),
#     TRV_APPINFO; LF_APP (optional): an Install.app to copy in.
# Everything beside Install.app is replaced by the sample's files. The
# sample's common/osx10/ is laid out under the platform token of this machine
# (the installer's own, from trv-appinfo), and the library as
# resources/<platform>/TarvoDAX.dylib.
execute_process(COMMAND ${TRV_APPINFO} --platform OUTPUT_VARIABLE platform RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR platform STREQUAL "")
  message(FATAL_ERROR "trv-appinfo --platform failed")
endif()

file(MAKE_DIRECTORY ${LF_BUNDLE_DIR})
file(GLOB old LIST_DIRECTORIES true ${LF_BUNDLE_DIR}/*)
foreach(entry IN LISTS old)
  get_filename_component(name ${entry} NAME)
  if(name STREQUAL "Install.app" AND NOT LF_APP)
    continue()
  endif()
  file(REMOVE_RECURSE ${entry})
endforeach()
if(LF_APP)
  file(COPY ${LF_APP} DESTINATION ${LF_BUNDLE_DIR})
endif()

file(COPY ${LF_SAMPLE_DIR}/ DESTINATION ${LF_BUNDLE_DIR})
if(NOT platform STREQUAL "osx10" AND IS_DIRECTORY ${LF_BUNDLE_DIR}/common/osx10)
  file(RENAME ${LF_BUNDLE_DIR}/common/osx10 ${LF_BUNDLE_DIR}/common/${platform})
endif()
file(MAKE_DIRECTORY ${LF_BUNDLE_DIR}/resources/${platform})
file(COPY_FILE ${LF_SAMPLE_LIBRARY} ${LF_BUNDLE_DIR}/resources/${platform}/TarvoDAX.dylib)
