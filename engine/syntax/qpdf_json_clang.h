// SPDX-License-Identifier: Apache-2.0
// clang (14 to 16) with libstdc++ 12 rejects qpdf 11.3's JSON.hh in C++20: a
// defaulted virtual destructor there needs std::vector<JSON>'s constexpr
// destructor while JSON is still incomplete. The engine never touches qpdf's
// JSON, so clang builds force-include this ahead of every file, which takes
// the place of that header and leaves JSON a declared class.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#define JSON_HH
class JSON;
