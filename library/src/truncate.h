// The two-decimal truncation of the voltage and fan converters: the value
// rounded to two decimals, then cut to its integer part toward zero, so a
// fraction of .995 or more carries into the next whole number.
#pragma once

int zq_truncate2(double value);
