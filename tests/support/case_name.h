#pragma once
// A row of a test table prints as its name in GoogleTest's messages. A
// test brings this into the namespace of its case structs with
// `using test::PrintTo;`, where GoogleTest looks for it.

#include <ostream>

namespace velmora::test {

template <class Case>
requires requires(const Case& c, std::ostream& os)
{
    os << c.name;
}
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace velmora::test
