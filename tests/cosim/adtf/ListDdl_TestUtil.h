// The description file of the ADTF link tests and the benchmark: the structs and streams of
// their own beside the dynamic list they both send (tList: a count n, then n objects tObj of an
// id and a position; its stream List).
#pragma once

#include <string>

// structs and streams: the lines of the file's own structs and streams, each ending in a newline.
inline std::string adtfDdlWithList(const char *structs, const char *streams)
{
    return std::string(R"(<?xml version="1.0" encoding="iso-8859-1" standalone="no"?>
<adtf:ddl xmlns:adtf="adtf">
 <header><language_version>2.0</language_version></header>
 <structs>
)") + structs +
           R"(  <struct alignment="4" name="tObj" version="1">
   <element alignment="4" arraysize="1" byteorder="LE" bytepos="0" name="id" type="tUInt32"/>
   <element alignment="4" arraysize="1" byteorder="LE" bytepos="4" name="x" type="tFloat32"/>
  </struct>
  <struct alignment="4" name="tList" version="1">
   <element alignment="4" arraysize="1" byteorder="LE" bytepos="0" name="n" type="tUInt32"/>
   <element alignment="4" arraysize="n" byteorder="LE" bytepos="4" name="obj" type="tObj"/>
  </struct>
 </structs>
 <streams>
)" + streams +
           R"(  <stream name="List" type="tList"/>
 </streams>
</adtf:ddl>
)";
}
