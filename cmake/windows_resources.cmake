# The resources every Windows program of ours carries: the icon (res/icon136.png made into one
# .ico of the sizes Explorer asks for), the version (the project's) and the manifest of the window
# programs (platform/ui/win32/veskor.manifest), compiled by windres.
#   veskor_windows_resources(veskor-cli "Veskor for 5.1 命令行程序")
# A target that links the manifest alone (platform_ui_manifest) itself gets no second one; one
# that has it through another library would carry two, which the linker does not merge.

find_program(VESKOR_CONVERT convert)
find_program(VESKOR_ICOTOOL icotool)
if(NOT VESKOR_CONVERT OR NOT VESKOR_ICOTOOL)
  message(FATAL_ERROR "The icon of the Windows programs is made with ImageMagick's convert and icoutils' icotool: "
                      "install imagemagick and icoutils (scripts/test-windows does)")
endif()

set(VESKOR_ICON_SIZES 16 20 24 32 40 48 64 128 256)
set(VESKOR_ICON ${CMAKE_BINARY_DIR}/veskor.ico)
set(icon_source ${PROJECT_SOURCE_DIR}/res/icon136.png)
set(icon_frames)
foreach(size IN LISTS VESKOR_ICON_SIZES)
  set(frame ${CMAKE_BINARY_DIR}/icon/${size}.png)
  # Eight bits per channel with alpha, as icon files hold them.
  add_custom_command(OUTPUT ${frame}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
    COMMAND ${VESKOR_CONVERT} ${icon_source} -resize ${size}x${size} -depth 8 -strip PNG32:${frame}
    DEPENDS ${icon_source} VERBATIM)
  list(APPEND icon_frames ${frame})
endforeach()
# The largest frame stays a PNG inside the file, the others are bitmaps every Windows reads.
list(POP_BACK icon_frames largest_frame)
add_custom_command(OUTPUT ${VESKOR_ICON}
  COMMAND ${VESKOR_ICOTOOL} --create --output=${VESKOR_ICON} ${icon_frames} --raw=${largest_frame}
  DEPENDS ${icon_frames} ${largest_frame} VERBATIM)
add_custom_target(veskor_icon DEPENDS ${VESKOR_ICON})

function(veskor_windows_resources target description)
  set(VESKOR_RC_NAME ${target})
  set(VESKOR_RC_DESCRIPTION ${description})
  set(VESKOR_RC_ICON ${VESKOR_ICON})
  set(VESKOR_RC_ICON_ID 136)  # the number res/ gives the main icon (IDI_MAIN_ICON)
  set(manifest ${PROJECT_SOURCE_DIR}/platform/ui/win32/veskor.manifest)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(libraries AND platform_ui_manifest IN_LIST libraries)
    set(VESKOR_RC_MANIFEST "")
  else()
    set(VESKOR_RC_MANIFEST "1 24 \"${manifest}\"")
  endif()
  set(script ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/resources.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  set_source_files_properties(${script} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${VESKOR_ICON};${manifest}")
  add_dependencies(${target} veskor_icon)
endfunction()
