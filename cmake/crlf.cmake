# cmake -DIN=FILE -DOUT=FILE -P crlf.cmake: a copy of a text file whose
# lines end with CR LF, as Windows' editors expect of the .zip's texts.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
