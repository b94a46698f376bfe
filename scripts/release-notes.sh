#!/usr/bin/env bash
# Prints the notes of release VERSION: its section of CHANGELOG.md, the lines
# under its heading "## [VERSION] - DATE" down to the next "## " heading,
# wherever the section stands, without the blank lines around them, with
# the lines of each paragraph and list item joined into one, and followed by
# the link references (defined anywhere in the file, at its foot most often)
# that its text uses.
#
#   scripts/release-notes.sh VERSION
#
# GitHub renders a release's text with every newline as a line break, where
# a file in the repository lets a paragraph wrap: CHANGELOG.md's lines,
# wrapped at about 78 columns, would break in mid-sentence there. So each
# run of wrapped lines becomes one line. Everything else stays as it is:
# blank lines, headings, where each list item begins and how far it is
# indented, code blocks (fenced or indented) line for line, tables, HTML,
# and a line that ends in a hard break (two spaces or a backslash). Words
# are joined by one space, as Markdown renders a line break inside a
# paragraph, so links and code spans that wrap read the same. A reference
# link ("[text][label]", "[label]") renders as a link only where its label
# is defined, so the definitions it needs come along.
#
# Exits 1 with one line on standard error when CHANGELOG.md has no such
# section, or an empty one; exits 2 with one line, naming the line, when a
# heading of CHANGELOG.md gives a date that is no day (2027-13-45) or a
# version that another heading gives too, whatever VERSION is.
# scripts/release.sh refuses both, and the release workflow publishes these
# lines as the release's notes. Runs under macOS's bash 3.2 and on Linux.
set -euo pipefail

die() {
  echo "release-notes.sh: $*" >&2
  exit 1
}

[ $# -eq 1 ] || die "usage: scripts/release-notes.sh VERSION"
version=$1
changelog=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/CHANGELOG.md
[ -r "$changelog" ] || die "cannot read $changelog"

VERSION=$version perl -ne '
  # A link reference definition, on one line: its label, as Markdown
  # matches labels (case and runs of white space do not count).
  sub definition {
    return $_[0] =~ /^ {0,3}\[((?:[^\]\\]|\\.)+)\]:\s*\S/ ? label($1) : undef;
  }
  sub label {
    return lc($_[0] =~ s/\s+/ /gr =~ s/^ | $//gr);
  }
  sub refuse {
    print STDERR "release-notes.sh: CHANGELOG.md:$.: $_[0]\n";
    exit 2;
  }
  # A day of the calendar: the month has it.
  sub real_day {
    my ($y, $m, $d) = @_;
    my $leap = ($y % 4 == 0 && $y % 100 != 0) || $y % 400 == 0;
    my @days = (31, $leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31);
    return $m >= 1 && $m <= 12 && $d >= 1 && $d <= $days[$m - 1];
  }

  if (/^## /) {
    if (/^## \[([^\]]+)\]/) {
      my $version = $1;
      refuse("\x27${\ (s/\s+$//r)}\x27: a second section of $version (the first at line $heading{$version})")
        if $heading{$version};
      $heading{$version} = $.;
      if (/^## \[[^\]]+\] - ([0-9]{4})-([0-9]{2})-([0-9]{2})\s*$/ && !real_day($1, $2, $3)) {
        refuse("\x27${\ (s/\s+$//r)}\x27: $1-$2-$3 is not a day");
      }
    }
    $in = /^## \[\Q$ENV{VERSION}\E\](?: |$)/;
    next;
  }
  # Definitions are gathered from the whole file and given after the notes,
  # those their text uses; in the section they would be lines of no use.
  # A code block'"'"'s lines are its own.
  if (defined $fence) {
    undef $fence if /$fence/;
  } elsif (/^\s*(`{3,}|~{3,})/) {
    $fence = qr/^\s*\Q${\ substr($1, 0, 1)}\E{${\ length $1},}\s*$/;
  } elsif (defined(my $label = definition($_))) {
    $definitions{$label} //= s/^\s+//r;
    next;
  }
  push @notes, $_ if $in;
  END {
    exit $? if $?;  # refused: nothing more to say
    shift @notes while @notes && $notes[0] =~ /^\s*$/;
    pop @notes while @notes && $notes[-1] =~ /^\s*$/;
    unless (@notes) {
      print STDERR "release-notes.sh: CHANGELOG.md has no notes under \x27## [$ENV{VERSION}] - DATE\x27\n";
      $? = 1;
      return;
    }
    my @out = join_wrapped(@notes);
    my $text = join "", @out;
    my (%used, @used);
    while ($text =~ /\[((?:[^\[\]\\]|\\.)+)\]/g) {
      my $label = label($1);
      push @used, $label if $definitions{$label} && !$used{$label}++;
    }
    print @out;
    print "\n", map { $definitions{$_} } @used if @used;
  }

  # The width of a line'"'"'s leading white space, a tab counting to the next
  # multiple of 4, as Markdown counts it.
  sub indent {
    my ($lead) = $_[0] =~ /^([ \t]*)/;
    my $width = 0;
    for (split //, $lead) { $width = $_ eq "\t" ? $width + 4 - $width % 4 : $width + 1 }
    return $width;
  }

  # A line without one white space at its end; two or more, a hard break, stay.
  sub unpadded {
    return $_[0] =~ s/(?<=\S)\s$//r;
  }

  # The lines of each paragraph (a list item'"'"'s included) joined into one.
  sub join_wrapped {
    my @out;
    my @para;          # the paragraph being joined: its first line as it is, then words
    my $fence;         # inside a fenced code block: what closes it
    my $verbatim = 0;  # inside a table or an HTML block: every line as it is, to a blank one
    my @items;         # the column where the text of each open list item begins
    my $after_blank = 1;
    my $flush = sub {
      push @out, join(" ", @para) . "\n" if @para;
      @para = ();
    };
    for my $line (@_) {
      chomp $line;
      if (defined $fence) {
        push @out, "$line\n";
        undef $fence if $line =~ $fence;
        next;
      }
      if ($line =~ /^\s*$/) {
        $flush->();
        push @out, "\n";
        $verbatim = 0;
        $after_blank = 1;
        next;
      }
      my $indent = indent($line);
      my $blank_before = $after_blank;
      $after_blank = 0;
      # After a blank line, a line less indented than an item'"'"'s text ends that item.
      pop @items while $blank_before && @items && $indent < $items[-1];
      my $inside = @items ? $items[-1] : 0;
      if ($verbatim) {
        push @out, "$line\n";
        next;
      }
      # Code: indented by 4 past the text it is in, where no paragraph goes on.
      if (!@para && $indent >= $inside + 4) {
        push @out, "$line\n";
        next;
      }
      if ($line =~ /^\s*(`{3,}|~{3,})/ && $indent < $inside + 4) {
        my $opening = $1;
        $flush->();
        push @out, "$line\n";
        my $char = quotemeta substr($opening, 0, 1);
        my $length = length $opening;
        $fence = qr/^\s*(?:$char){$length,}\s*$/;
        next;
      }
      # A heading, a rule or the line under a heading, a link reference: one line each.
      if ($line =~ /^\s{0,3}#{1,6}(\s|$)/ || $line =~ /^\s{0,3}([-*_])(\s*\1){2,}\s*$/
          || (@para && $line =~ /^\s{0,3}(=+|-+)\s*$/) || $line =~ /^\s{0,3}\[[^\]]+\]:/) {
        $flush->();
        push @out, "$line\n";
        next;
      }
      # A table, from its first row to the next blank line; HTML likewise.
      if ($line =~ /^\s*\|/ || $line =~ /^\s*:?-+:?\s*\|[-:|\s]*$/
          || (!@para && $line =~ /^\s{0,3}(<\/?[A-Za-z][A-Za-z0-9-]*(\s|\/?>|$)|<!--)/)) {
        $flush->();
        push @out, "$line\n";
        $verbatim = 1;
        next;
      }
      # A list item begins a paragraph of its own; a numbered one breaks into
      # running text only as Markdown lets it (at 1, or as the next item of its list).
      if ($line =~ /^(\s*)([-+*]|(\d{1,9})[.)])(\s+)\S/
          && (!defined $3 || $3 == 1 || !@para || (@items && $indent < $items[-1]))) {
        my $text_at = length($1) + length($2) + (length($4) > 4 ? 1 : length($4));
        $flush->();
        pop @items while @items && $items[-1] > $indent;
        push @items, $text_at;
        push @para, unpadded($line);
        next;
      }
      # A block quote joins its lines after their ">".
      if ($line =~ /^\s*>/) {
        if (@para && $para[0] =~ /^\s*>/ && $para[-1] !~ /(  |\\)$/ && $line =~ /^\s*>\s*(\S.*)$/) {
          push @para, unpadded($1);
        } else {
          $flush->();
          push @para, unpadded($line);
        }
        next;
      }
      # Running text: it goes on the paragraph, unless the line before ends
      # in a hard break, which stays one.
      if (@para && $para[-1] !~ /(  |\\)$/) {
        push @para, unpadded($line =~ s/^\s+//r);
      } else {
        $flush->();
        push @para, unpadded($line);
      }
    }
    $flush->();
    return @out;
  }
' "$changelog"
