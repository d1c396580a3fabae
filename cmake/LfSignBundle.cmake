# Build-time script (cmake -P) run by the lf_sign_bundle target.
# In: LF_BUNDLE_DIR, LF_KEY_DIR, TRV_SIGN, TRV_CODESIGN, TRV_APPINFO.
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
file(COPY ${TRV_CODESIGN} DESTINATION ${app}/Contents/MacOS
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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

# The products' own programs (external installers and their commands) are
# signed one by one: the helper starts only signed ones.
if(IS_DIRECTORY ${LF_BUNDLE_DIR}/products)
  execute_process(COMMAND find ${LF_BUNDLE_DIR}/products -type f -perm -u+x ! -name "*.trvsig"
                  OUTPUT_VARIABLE programs OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" programs "${programs}")
  foreach(program IN LISTS programs)
    if(program STREQUAL "")
      continue()
    endif()
    get_filename_component(name ${program} NAME_WE)
    run_sign(codesign --key ${key} --identifier com.tarvo.${name} ${chain} ${program})
  endforeach()
endif()

# So are the application bundles beside it (the sample's programs).
file(GLOB_RECURSE plists LIST_DIRECTORIES false ${LF_BUNDLE_DIR}/Info.plist)
list(FILTER plists INCLUDE REGEX "\\.app/Contents/Info\\.plist$")
foreach(plist IN LISTS plists)
  get_filename_component(bundle ${plist} DIRECTORY)
  get_filename_component(bundle ${bundle} DIRECTORY)
  if(bundle STREQUAL app)
    continue()
  endif()
  get_filename_component(name ${bundle} NAME_WE)
  string(REPLACE " " "" name "${name}")
  run_sign(codesign --key ${key} --identifier com.tarvo.${name} ${chain} ${bundle})
endforeach()

# Each package folder the bundle's descriptions name is sealed as a whole
# ("<folder>.trvsig" beside it), innermost first, so that an outer seal holds
# the inner one and everything signed above. A driver's folders lie below
# products/, a suite's below the bundle folder.
set(packages)
foreach(description IN ITEMS products/driver.xml products/Driver.xml products/SuiteInfo.xml
                             Install.app/Contents/Resources/Driver.xml Install.app/Contents/Resources/SuiteInfo.xml)
  if(NOT EXISTS ${LF_BUNDLE_DIR}/${description})
    continue()
  endif()
  file(STRINGS ${LF_BUNDLE_DIR}/${description} lines REGEX "<EsdDirectory>[^<]+</EsdDirectory>")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*<EsdDirectory>([^<]+)</EsdDirectory>.*" "\\1" folder "${line}")
    string(REGEX REPLACE "^(\\./)+" "" folder "${folder}")
    string(REGEX REPLACE "/+$" "" folder "${folder}")
    if(NOT folder MATCHES "^products/")
      set(folder products/${folder})
    endif()
    if(IS_DIRECTORY ${LF_BUNDLE_DIR}/${folder} AND NOT IS_SYMLINK ${LF_BUNDLE_DIR}/${folder})
      list(APPEND packages ${folder})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES packages)
# Deeper folders first: sorted by depth, then by name.
set(ordered)
foreach(folder IN LISTS packages)
  string(REGEX MATCHALL "/" slashes "${folder}")
  list(LENGTH slashes depth)
  math(EXPR rank "100 - ${depth}")
  list(APPEND ordered "${rank}|${folder}")
endforeach()
list(SORT ordered)
foreach(entry IN LISTS ordered)
  string(REGEX REPLACE "^[0-9]+\\|" "" folder "${entry}")
  get_filename_component(name ${folder} NAME)
  run_sign(codesign --key ${key} --identifier com.tarvo.${name} ${chain} ${LF_BUNDLE_DIR}/${folder})
endforeach()

run_sign(codesign --key ${key} --identifier com.tarvo.install ${chain} ${app})

# The metadata files: trv-appinfo signs exactly the files whose signatures
# the start-up looks up, taken from the installer's own list.
file(MAKE_DIRECTORY ${LF_BUNDLE_DIR}/resources)
execute_process(COMMAND ${TRV_APPINFO} --key ${metadata_key} --bundle ${LF_BUNDLE_DIR}
                        --out ${LF_BUNDLE_DIR}/resources/AppInfo.json
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "trv-appinfo ${LF_BUNDLE_DIR}: ${err}")
elseif(err)
  message(STATUS "${err}")
endif()
