// The tool as a function (fringe::cli::tool_main), declared in the public header that a
// program outside the tree includes.
#pragma once

#include <fringe/tool.hpp>

#include "cli/layer.hpp"
