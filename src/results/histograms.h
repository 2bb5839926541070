// Histogram and ntuple layer over the HBOOK library.
#pragma once

// Gives HBOOK its working memory; sets the run mode.
void initialize_root();
