# cmake -DINPUT=<file> -DOUTPUT=<file> -P crlf.cmake: a copy with CR LF line ends, as DOS reads text.
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
