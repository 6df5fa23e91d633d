cmake_minimum_required(VERSION 3.25)
# Puts the configured panel address into a page of dist/ before it is compressed.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DPANEL_PAGE_URL=... -P prepare_page.cmake
file(READ "${INPUT}" page)
string(REPLACE "@PANEL_PAGE_URL@" "${PANEL_PAGE_URL}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
