# Writes the C++ source that holds the call catalogue's text:
#   cmake -DIN=tolvi-calls.json -DOUT=catalogue_text.cpp -P embed_catalogue.cmake
file(READ ${IN} text)
file(WRITE ${OUT}.tmp "// Written by the build from ${IN}.\nextern const char kCatalogueText[];\nconst char kCatalogueText[] = R\"tolvi(${text})tolvi\";\n")
file(RENAME ${OUT}.tmp ${OUT})
