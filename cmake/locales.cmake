# Locales for the multibyte tests, built without root into the build tree.
# Tests point LOCPATH at ${CMAKE_BINARY_DIR}/locale; a locale that could not be
# built is missing there, and the tests that need it skip with a message.
find_program(TUL_LOCALEDEF localedef)
if(NOT TUL_LOCALEDEF)
  message(STATUS "localedef not found: the multibyte tests will be skipped")
  return()
endif()

set(tul_locale_dir ${CMAKE_BINARY_DIR}/locale)
# input locale, charmap, name
set(tul_locales
  "ja_JP SHIFT_JIS ja_JP.SJIS"
  "ja_JP EUC-JP ja_JP.eucJP"
  "ko_KR EUC-KR ko_KR.eucKR"
  "zh_CN GB2312 zh_CN.GB2312"
  "zh_TW BIG5 zh_TW.BIG5"
  "zh_TW EUC-TW zh_TW.eucTW"
  # Single-byte, and its tolower maps 'I' outside ASCII: the case-blind compare must follow it.
  "tr_TR ISO-8859-9 tr_TR.ISO-8859-9"
  # Shift_JIS with a collation under which a two-byte and a one-byte character weigh nothing.
  "${CMAKE_SOURCE_DIR}/tests/data/locale/tul_sjis_ignore SHIFT_JIS tul_sjis_ignore")

set(tul_locale_outputs "")
foreach(entry ${tul_locales})
  separate_arguments(parts UNIX_COMMAND "${entry}")
  list(GET parts 0 input)
  list(GET parts 1 charmap)
  list(GET parts 2 name)
  set(out ${tul_locale_dir}/${name}.stamp)
  # localedef exits 1 on warnings (Shift_JIS is "not ASCII compatible") yet writes
  # a working locale: whether it did is judged by the tests loading it.
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tul_locale_dir}
    COMMAND sh -c "'${TUL_LOCALEDEF}' -i ${input} -f ${charmap} '${tul_locale_dir}/${name}' >/dev/null 2>&1; test -f '${tul_locale_dir}/${name}/LC_CTYPE' || echo 'locale ${name} could not be built' >&2; touch '${out}'"
    VERBATIM)
  list(APPEND tul_locale_outputs ${out})
endforeach()
add_custom_target(tul_locales ALL DEPENDS ${tul_locale_outputs})
