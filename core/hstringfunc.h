#pragma once

// The shared helper unit: text, encodings, files, paths, disks and the version record.
#include "core/Encoding.h"
#include "core/FileHelpers.h"
#include "core/SystemPaths.h"
#include "core/TextHelpers.h"
#include "core/WindowsVersion.h"
