# Writes a C++ source that holds a text file of the build as one array, so
# that a program carries it and needs no file beside it at run time:
#   cmake -DIN=file.json -DOUT=file_text.cpp -DNAME=kFileText -P embed_text.cmake
file(READ ${IN} text)
file(WRITE ${OUT}.tmp "// Written by the build from ${IN}.\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"tolvi(${text})tolvi\";\n")
file(RENAME ${OUT}.tmp ${OUT})
