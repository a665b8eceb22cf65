# Appends the keys of the file KEYS to the plug-in info file OUT that vtxfmu import has just
# written: what the importer cannot know of an FMU (here the substitute model and the parameter
# mappings of the example springs). cmake -DKEYS=<file> -DOUT=<file> -P AppendKeys.cmake
file(READ "${KEYS}" text)
file(APPEND "${OUT}" "\n${text}")
