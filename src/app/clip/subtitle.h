#pragma once
// The subtitle builder: caption lines and their times for each narration
// segment (AutoCalculate) and the ASS script that burns them in
// (CreateCustomASS). Pure text work; it starts no tool and touches no file.

#include "app/clip/subtitle_ass.h"
#include "app/clip/subtitle_chars.h"
#include "app/clip/subtitle_clean.h"
#include "app/clip/subtitle_records.h"
#include "app/clip/subtitle_split.h"
#include "app/clip/subtitle_style.h"
#include "app/clip/subtitle_timing.h"
