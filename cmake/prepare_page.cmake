cmake_minimum_required(VERSION 3.25)
# Puts the configured panel address into a page of dist/ before it is compressed. The page is
# handled as bytes: file(READ) without HEX drops the carriage return of every CRLF.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DPANEL_PAGE_URL=... -P prepare_page.cmake

# Bytes as tokens "<xx>", one per byte, so that a match can only start on a byte.
function(tokens_of_hex hex out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "<\\1>" tokens "${hex}")
  set(${out} "${tokens}" PARENT_SCOPE)
endfunction()
function(tokens_of_text text out)
  string(HEX "${text}" hex)
  tokens_of_hex("${hex}" tokens)
  set(${out} "${tokens}" PARENT_SCOPE)
endfunction()

file(READ "${INPUT}" page_hex HEX)
tokens_of_hex("${page_hex}" page)
tokens_of_text("@PANEL_PAGE_URL@" placeholder)
tokens_of_text("${PANEL_PAGE_URL}" address)
string(REPLACE "${placeholder}" "${address}" page "${page}")

# Back to bytes. "<" (3c) goes last, so no byte put in before it can start a token.
if(page MATCHES "<00>")
  message(FATAL_ERROR "${INPUT} holds a NUL byte, which a CMake string cannot carry")
endif()
foreach(code RANGE 1 255)
  if(NOT code EQUAL 60)
    math(EXPR hex_code "${code}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex_code}" 2 -1 digits)
    string(LENGTH "${digits}" width)
    if(width EQUAL 1)
      set(digits "0${digits}")
    endif()
    string(ASCII ${code} byte)
    string(REPLACE "<${digits}>" "${byte}" page "${page}")
  endif()
endforeach()
string(REPLACE "<3c>" "<" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
