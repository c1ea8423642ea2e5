// Headers every test program uses, compiled once into a precompiled header
// that all test programs share (GoogleTest alone costs most of a test
// file's compile time under the sanitizers).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
