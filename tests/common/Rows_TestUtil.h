// What a row of a test's table reads of what the code under test made: the record a pointer the
// code returned points at, an element of a counted array or of a vector it filled. Where the code
// made none (a NULL, an entry left out), a failure naming what is missing and a blank record of
// the type, so that the row fails by its name (its trace, or the case of a parameterised test)
// instead of ending the test program with a null or out-of-range read that names no row.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vtxtest {

// A blank record of T after a failure saying what is missing.
template <class T>
const T &missing(std::string_view what)
{
    static const T blank{};
    ADD_FAILURE() << what;
    return blank;
}

// *p, where p is no NULL; what names the record.
template <class T>
const T &made(const T *p, std::string_view what)
{
    if (p != nullptr) return *p;
    return missing<T>(std::string("no ") + std::string(what));
}

// items[i] of the n the code made; what names the list.
template <class T>
const T &madeAt(const T *items, long n, long i, std::string_view what)
{
    if (items != nullptr && i >= 0 && i < n) return items[i];
    return missing<T>("no element " + std::to_string(i) + " of the " +
                      std::to_string(items == nullptr ? 0 : n) + " in " + std::string(what));
}

// v[i] of a vector (or any container with size() and operator[]) the code filled.
template <class V>
const typename V::value_type &madeAt(const V &v, size_t i, std::string_view what)
{
    if (i < v.size()) return v[i];
    return missing<typename V::value_type>("no element " + std::to_string(i) + " of the " +
                                           std::to_string(v.size()) + " in " + std::string(what));
}

} // namespace vtxtest
