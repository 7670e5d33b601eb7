#pragma once
// A fresh folder of the test's own below the system's temporary folder.
#include <string>

// Makes "<temp>/<prefix>-<random>" (only the owner may use it) and returns
// it with a trailing separator; empty when no folder could be made.
std::string MakeTempFolder(const std::string& prefix);
