#pragma once
// The subtitle builder: caption lines and their times for each narration
// segment (AutoCalculate) and the ASS script that burns them in
// (CreateCustomASS). Pure text work; it starts no tool and touches no file.

#include "clip/subtitle_ass.h"
#include "clip/subtitle_chars.h"
#include "clip/subtitle_clean.h"
#include "clip/subtitle_records.h"
#include "clip/subtitle_split.h"
#include "clip/subtitle_style.h"
#include "clip/subtitle_timing.h"
