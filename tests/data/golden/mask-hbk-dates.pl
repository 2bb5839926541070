#!/usr/bin/env perl
# Zeroes the date words of an HBOOK RZ file in place, the same words that
# tests/run/golden_test.cpp masks before it compares a written file with the
# stored one:
#   - directory words 10 (created) and 11 (last saved) and LB+2 (created
#     again, LB = directory word 25), whole;
#   - the date field (bits 9 to 32) of word 2 of every cycle entry, kept
#     between LF (word 28) and LE (word 30) on the cycle entries' 4-word grid
#     that ends at LE; below LC (word 29) these are the copies that a
#     directory extension leaves behind. The flags byte of the word stays.
# The directory is read from its records (word LD = 24 holds NRD, the words
# after it the record numbers); every word is big-endian, records are 4096
# bytes.
#
#   mask-hbk-dates.pl FILE.hbk
use strict;
use warnings;

my $path = shift or die "usage: mask-hbk-dates.pl FILE.hbk\n";
open(my $fh, '+<:raw', $path) or die "$path: $!\n";
local $/;
my $bytes = <$fh>;
my $lrec = 1024;
die "$path: not whole 4096-byte records\n" if length($bytes) % (4 * $lrec) || length($bytes) < 12 * $lrec;

sub word_at { my ($rec, $w) = @_; return unpack('N', substr($bytes, (($rec - 1) * $lrec + $w - 1) * 4, 4)); }

# record numbers of the directory: D[LD+1 .. LD+NRD], read from record 2 and
# the records it lists
my $ld = word_at(2, 24);
my $nrd = word_at(2, $ld);
my @records;
for my $k (1 .. $nrd) {
    my $i = $ld + $k;
    my $rec = $i <= $lrec ? word_at(2, $i) : word_at($records[int(($i - 1) / $lrec)], ($i - 1) % $lrec + 1);
    push @records, $rec;
}
sub dir_offset { my ($i) = @_; return (($records[int(($i - 1) / $lrec)] - 1) * $lrec + ($i - 1) % $lrec) * 4; }
sub dir_word { return unpack('N', substr($bytes, dir_offset($_[0]), 4)); }
sub set_dir_word { substr($bytes, dir_offset($_[0]), 4) = pack('N', $_[1]); }

my ($lb, $lf, $le) = (dir_word(25), dir_word(28), dir_word(30));
set_dir_word($_, 0) for (10, 11, $lb + 2);
for (my $c = $le - 3; $c + 1 >= $lf; $c -= 4) {
    set_dir_word($c + 1, dir_word($c + 1) & 0xff);
}
seek($fh, 0, 0) or die "$path: $!\n";
print $fh $bytes or die "$path: $!\n";
close($fh) or die "$path: $!\n";
