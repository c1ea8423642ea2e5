// The door of the program's own files (base/own_write.h) for a test program
// that runs the launcher's writers without the program's start: the host's
// rule, installed as the program installs it, with the places the test
// gives as the start-up tells them (an empty path: a place the run has
// none of); for a program whose tests write in their own process, opened
// before its tests by
//   const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);
// Header only.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "base/own_write.h"
#include "host/output_rule.h"

namespace output_door {

inline std::string places[HOST_OUTPUT_PLACES];

template <int P>
int place_at(char *b, size_t n)
{
    return !places[P].empty() && snprintf(b, n, "%s", places[P].c_str()) < (int)n;
}

template <int... P>
void tell(std::integer_sequence<int, P...>)
{
    (host_output_place((HostOutputPlace)P, place_at<P>), ...);
}

}   // namespace output_door

// Installs the host's rule of the program's own files and tells it where
// the settings file (also the data folder's) and the image are.
inline void output_door_open(const std::string &settings, const std::string &image)
{
    for (std::string &p : output_door::places) p.clear();
    output_door::places[HOST_OUTPUT_SETTINGS_FILE] = output_door::places[HOST_OUTPUT_DEFAULT_SETTINGS] = settings;
    output_door::places[HOST_OUTPUT_IMAGE] = image;
    output_door::tell(std::make_integer_sequence<int, HOST_OUTPUT_PLACES>{});
    host_output_places_known(1);
    own_write_install(host_output_own_refused);
}

// The door opened before a program's tests, no place told: each test's
// files are its own.
struct OutputDoorOpen : testing::Environment {
    void SetUp() override { output_door_open("", ""); }
};
