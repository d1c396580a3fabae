# Build-time script (cmake -P) run by the lf_sign_bundle target.
# In: LF_BUNDLE_DIR, LF_KEY_DIR, TRV_SIGN, TRV_CODESIGN.
set(app ${LF_BUNDLE_DIR}/Install.app)
if(NOT EXISTS ${app}/Contents/MacOS/Install)
  message(STATUS "No bundle at ${app}; nothing to sign")
  return()
endif()

set(key ${LF_KEY_DIR}/codesign.key)
set(metadata_key ${LF_KEY_DIR}/metadata.key)
set(signer "Tarvo Systems, Incorporated (LFBUILD)")
set(chain --team LFBUILD --authority ${signer} --authority "Lumenfield Build Signing CA"
          --authority "Lumenfield Build Root CA")

function(run_sign)
  execute_process(COMMAND ${TRV_SIGN} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "trv-sign ${ARGN}: ${err}")
  endif()
endfunction()

# The code-signing tool is installed beside the executable.
file(COPY ${TRV_CODESIGN} DESTINATION ${app}/Contents/MacOS)

# Libraries beside the application bundle are signed one by one.
file(GLOB_RECURSE libs LIST_DIRECTORIES false ${LF_BUNDLE_DIR}/*.dylib ${LF_BUNDLE_DIR}/*.so)
foreach(lib IN LISTS libs)
  string(FIND "${lib}" "${app}/" inside)
  if(inside EQUAL 0)
    continue()
  endif()
  get_filename_component(name ${lib} NAME_WE)
  run_sign(codesign --key ${key} --identifier com.tarvo.${name} ${chain} ${lib})
endforeach()

run_sign(codesign --key ${key} --identifier com.tarvo.install ${chain} ${app})

# The metadata files the start-up checks look up in AppInfo.json.
set(members Install.app/Contents/MacOS/Install)
foreach(rel products/Driver.xml products/driver.xml products/SuiteInfo.xml resources/Config.xml resources/config.xml)
  if(EXISTS ${LF_BUNDLE_DIR}/${rel})
    list(APPEND members ${rel})
  endif()
endforeach()
file(GLOB found RELATIVE ${LF_BUNDLE_DIR} ${LF_BUNDLE_DIR}/products/*/Application.json
     ${LF_BUNDLE_DIR}/common/*/packages/ApplicationInfo.xml)
list(SORT found)
list(APPEND members ${found})

# A suite's third-party products: their install commands are signed too.
if(EXISTS ${LF_BUNDLE_DIR}/products/SuiteInfo.xml)
  file(READ ${LF_BUNDLE_DIR}/products/SuiteInfo.xml suite)
  string(REGEX MATCHALL "<ThirdPartyData>.*</ThirdPartyData>" blocks "${suite}")
  string(REPLACE "</ThirdPartyData>" "</ThirdPartyData>;" blocks "${blocks}")
  foreach(block IN LISTS blocks)
    if(block MATCHES "<EsdDirectory>([^<]*)</EsdDirectory>" )
      set(dir "${CMAKE_MATCH_1}")
      string(REPLACE "./products/" "" dir "${dir}")
      string(REPLACE "/" "" dir "${dir}")
      if(block MATCHES "<InstallCommand>.*<Path>([^<]*)</Path>")
        set(cmd "products/${dir}/${CMAKE_MATCH_1}")
        string(REGEX REPLACE "/+" "/" cmd "${cmd}")
        if(EXISTS ${LF_BUNDLE_DIR}/${cmd})
          list(APPEND members ${cmd})
        endif()
      endif()
    endif()
  endforeach()
endif()

file(MAKE_DIRECTORY ${LF_BUNDLE_DIR}/resources)
run_sign(appinfo --key ${metadata_key} --bundle ${LF_BUNDLE_DIR} --out ${LF_BUNDLE_DIR}/resources/AppInfo.json
         ${members})
