# Dotted versions compared by number, so that 1.10.0 comes after 1.9.0. Read
# by scripts/point-formula.sh and scripts/latest-flag.sh (perl -I scripts,
# require "versions.pl").
use strict;
use warnings;

# is_version(V): V is a plain dotted version such as 1.0.0.
sub is_version {
  return $_[0] =~ /^[0-9]+(\.[0-9]+)*$/;
}

# newer(A, B): version A is later than version B. Missing parts count as 0.
sub newer {
  my @a = split /\./, $_[0];
  my @b = split /\./, $_[1];
  while (@a || @b) {
    my ($x, $y) = (shift(@a) // 0, shift(@b) // 0);
    return $x > $y if $x != $y;
  }
  return 0;
}

1;
