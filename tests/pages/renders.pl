#!/usr/bin/env perl
# The Markdown pages render as they read: GitHub's renderer (cmark-gfm, with
# its table extension) is asked where each code block and paragraph begins
# and ends in the source, and a page fails when
#   - a fenced code block does not end on a closing fence (it ran on to the
#     end of the page), or holds a line that looks like a fence: a fence with
#     text after it closes nothing, so the block swallows what follows up to
#     the next bare fence, headings and tables included;
#   - a paragraph holds a line that begins with '#' or '|': a heading or a
#     table row that did not render as one.
#
#   tests/pages/renders.pl CMARK_GFM PAGE...
use strict;
use warnings;

my ($cmark, @pages) = @ARGV;
my $faults = 0;

sub fault {
    my ($page, $line, $what) = @_;
    print "FAIL $page:$line: $what\n";
    $faults++;
}


for my $page (@pages) {
    open(my $source, '<', $page) or die "$page: $!\n";
    my @lines = ('', <$source>);    # numbered from 1, as the renderer counts
    close($source);
    chomp(@lines);
    open(my $rendered, '-|', $cmark, '--sourcepos', '-e', 'table', $page) or die "$cmark: $!\n";
    my $html = do { local $/; <$rendered> };
    close($rendered) or die "$cmark failed on $page\n";

    while ($html =~ /<pre data-sourcepos="(\d+):\d+-(\d+):\d+"/g) {
        my ($first, $last) = ($1, $2);
        my ($opening) = $lines[$first] =~ /^\s*(`{3,}|~{3,})/ or next;    # an indented block
        my $closing = substr($opening, 0, 1) x length($opening);
        fault($page, $first, "the code block opened here runs on to the end of the page")
            unless $last > $first && $lines[$last] =~ /^\s*\Q$closing\E\s*$/;
        for my $n ($first + 1 .. $last - 1) {
            fault($page, $n, "a fence inside the code block opened on line $first: $lines[$n]")
                if $lines[$n] =~ /^\s*(```|~~~)/;
        }
    }
    while ($html =~ /<p data-sourcepos="(\d+):\d+-(\d+):\d+"/g) {
        for my $n ($1 .. $2) {
            fault($page, $n, "a heading or table row that renders as text: $lines[$n]")
                if $lines[$n] =~ /^\s*[#|]/;
        }
    }
}
print $faults ? "$faults faults\n" : "every page renders as it reads\n";
exit($faults ? 1 : 0);
