# Appends the file FROM to the file TO (cmake -DFROM=... -DTO=... -P AppendFile.cmake): the
# configuration keys an example FMU's plug-in info file gets beside what vtxfmu writes.
file(READ "${FROM}" text)
file(APPEND "${TO}" "${text}")
