# Build-time script (cmake -P) run by the lf_sign_bundle target before
# signing: lays out a sample bundle of testing/bundles/ in macOS form.
# In: LF_BUNDLE_DIR (the bundle folder), LF_SAMPLE_DIR (the sample),
#     LF_SAMPLE_LIBRARY (the desktop application's library "TarvoDAX.dylib"),
#     LF_SAMPLE_lumenfield, LF_SAMPLE_update_helper, LF_SAMPLE_product (the
#     sample's marker programs), TRV_APPINFO; LF_APP (optional): an
#     Install.app to copy in; LF_QVIM_LIBRARY (optional): the install engine;
#     LF_UI_IMAGES (optional): trv-ui-images, which writes the samples' icons.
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
# The product's icons, drawn by the interface's image tool (no binary file
# in the sources).
if(LF_UI_IMAGES AND EXISTS ${LF_SAMPLE_DIR}/resources/config.xml)
  file(MAKE_DIRECTORY ${LF_BUNDLE_DIR}/resources/content/images)
  foreach(icon IN ITEMS "appIcon.png|48x48" "appIcon2x.png|96x96")
    string(REPLACE "|" ";" parts "${icon}")
    list(GET parts 0 name)
    list(GET parts 1 size)
    execute_process(COMMAND ${LF_UI_IMAGES} --icon ${LF_BUNDLE_DIR}/resources/content/images/${name} ${size} 3C8D5A
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "trv-ui-images failed for ${name}")
    endif()
  endforeach()
endif()
# The suite's and its products' icons, every file its icon lists name, at the
# size its tag names: the suite's in one colour, each product's in its own.
if(LF_UI_IMAGES AND EXISTS ${LF_SAMPLE_DIR}/products/SuiteInfo.xml)
  set(colours 5A3C8D D9822B 2B9AD9 C23C6E 3C8D5A 8D7A3C)
  set(owner 0)
  file(STRINGS ${LF_SAMPLE_DIR}/products/SuiteInfo.xml lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "<ProductInfo>")
      math(EXPR owner "(${owner} + 1) % 6")
    endif()
    if(NOT line MATCHES "<Size([0-9]+x[0-9]+)><path>(products/icons/[^<]+\\.png)</path>")
      continue()
    endif()
    set(size ${CMAKE_MATCH_1})
    set(icon ${CMAKE_MATCH_2})
    list(GET colours ${owner} colour)
    get_filename_component(folder ${LF_BUNDLE_DIR}/${icon} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${LF_UI_IMAGES} --icon ${LF_BUNDLE_DIR}/${icon} ${size} ${colour} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "trv-ui-images failed for ${icon}")
    endif()
  endforeach()
endif()
file(MAKE_DIRECTORY ${LF_BUNDLE_DIR}/resources/${platform})
file(COPY_FILE ${LF_SAMPLE_LIBRARY} ${LF_BUNDLE_DIR}/resources/${platform}/TarvoDAX.dylib)

# An application bundle holding one program as its executable.
function(lf_app_bundle folder name program)
  file(MAKE_DIRECTORY "${folder}/${name}.app/Contents/MacOS")
  file(COPY_FILE ${program} "${folder}/${name}.app/Contents/MacOS/${name}")
  file(WRITE "${folder}/${name}.app/Contents/Info.plist"
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
       "<key>CFBundleExecutable</key><string>${name}</string></dict></plist>\n")
endfunction()

# The desktop application's packages, installed by TarvoDAX.dylib.
set(packages ${LF_BUNDLE_DIR}/common/${platform})
file(MAKE_DIRECTORY ${packages})
lf_app_bundle(${packages} "Lumenfield" ${LF_SAMPLE_lumenfield})
lf_app_bundle(${packages} "Tarvo Update Helper" ${LF_SAMPLE_update_helper})
file(COPY_FILE ${LF_SAMPLE_LIBRARY} ${packages}/TarvoDAX.dylib)
if(LF_QVIM_LIBRARY)
  file(COPY_FILE ${LF_QVIM_LIBRARY} ${packages}/QVIM.dylib)
endif()
# The product's own program in its package folder (the suite's engine product too).
foreach(product IN ITEMS SampleProduct SuiteProductA)
  if(IS_DIRECTORY ${LF_BUNDLE_DIR}/products/${product})
    lf_app_bundle(${LF_BUNDLE_DIR}/products/${product} "Sample" ${LF_SAMPLE_product})
  endif()
endforeach()

# Fixed modes whatever the sources' own or the builder's umask (a tree that
# git archive made holds 0664 files; the root side refuses a bundle file that
# others can change): folders and programs 0755, other files 0644. Install.app
# too, which other targets fill.
execute_process(COMMAND find ${LF_BUNDLE_DIR} ( -type d -o -type f -perm /111 ) -exec chmod 0755 {} +
                        -o -type f -exec chmod 0644 {} +
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "setting the modes of ${LF_BUNDLE_DIR} failed")
endif()
