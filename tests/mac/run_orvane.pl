#!/usr/bin/perl
# Runs one command for scripts/check-on-mac.sh and says how it ran: what it
# wrote on each stream, and when; its status, wall and CPU time; and, once it
# has ended, whether its pipes closed and whether anything of it is left.
#
#   perl run_orvane.pl [OPTIONS] -- COMMAND [ARG...]
#     --limit SECONDS   the command is ended by SIGALRM (status 142) after that long
#     --out FILE        its standard output, whole
#     --err FILE        its standard error, whole; the same FILE as --out puts both
#                       streams in one pipe, in the order they were written
#     --cwd DIR         where it runs
#     --closed-reader   its standard output is a pipe whose reader has gone
#     --probe FILE      with --helper: the moment the first line arrives, the
#     --helper PATH     platform's own download status of FILE, read by a
#                       `helper watch FILE` started beforehand (no process start
#                       in between)
#     --signal NAME     sends NAME as soon as the first line arrives (after the
#                       probe), or after 30 s without one
#     --signal-after MS sends it that long after the first line instead
#
# Prints one line of KEY=VALUE words: status, ms (wall), cpu_ms (user and
# system, of the command and what it waited for, in steps of 10 ms),
# first_ms and last_ms (when its first and last line of standard output
# arrived, or of the one pipe; - when none), ended_first (1 when it had ended
# before the signal could go), signal_ms (from the signal to its end),
# eof_ms (from its end until every pipe reached end-of-file, or "open" if
# they had not within 2 s), left (1 when a process of its process group
# outlived it; they are then killed) and probe (the platform's answer).
# The command runs in a process group of its own, with SIGINT, SIGTERM and
# SIGPIPE at their default actions and standard input from /dev/null.
use strict;
use warnings;
use Getopt::Long;
use IO::Select;
use POSIX qw(:sys_wait_h);
use Time::HiRes qw(time);

my ($limit, $out, $err, $cwd, $closed_reader, $probe_file, $helper, $signal) = (60);
my $signal_after = 0;
GetOptions(
    'limit=i'       => \$limit,
    'out=s'         => \$out,
    'err=s'         => \$err,
    'cwd=s'         => \$cwd,
    'closed-reader' => \$closed_reader,
    'probe=s'       => \$probe_file,
    'helper=s'      => \$helper,
    'signal=s'      => \$signal,
    'signal-after=i' => \$signal_after,
) or die "run_orvane.pl: wrong options\n";
my @command = @ARGV;
@command && defined $out && defined $err or die "run_orvane.pl: --out, --err and a command\n";
my $one_pipe = $out eq $err;

# The probe is started first, so that its start-up is over when asked.
my ($probe_in, $probe_out, $probe_pid);
if (defined $probe_file) {
    pipe(my $to_probe_r, $probe_in) or die "pipe: $!\n";
    pipe($probe_out, my $from_probe_w) or die "pipe: $!\n";
    $probe_pid = fork() // die "fork: $!\n";
    if ($probe_pid == 0) {
        open(STDIN, '<&', $to_probe_r) or die;
        open(STDOUT, '>&', $from_probe_w) or die;
        exec { $helper } $helper, 'watch', $probe_file or die "exec $helper: $!\n";
    }
    close $to_probe_r;
    close $from_probe_w;
    $probe_in->autoflush(1);
}

pipe(my $out_r, my $out_w) or die "pipe: $!\n";
my ($err_r, $err_w);
pipe($err_r, $err_w) or die "pipe: $!\n" unless $one_pipe;
my $start = time;
my $pid = fork() // die "fork: $!\n";
if ($pid == 0) {
    setpgrp(0, 0);
    $SIG{$_} = 'DEFAULT' for qw(INT TERM PIPE);
    chdir $cwd or die "cd $cwd: $!\n" if defined $cwd;
    open(STDIN, '<', '/dev/null') or die;
    close $out_r if $closed_reader;
    open(STDOUT, '>&', $out_w) or die;
    open(STDERR, '>&', $one_pipe ? $out_w : $err_w) or die;
    alarm $limit;
    exec { $command[0] } @command or die "exec $command[0]: $!\n";
}
close $out_w;
close $err_w unless $one_pipe;
close $out_r if $closed_reader;

my %text = (out => '', err => '');
my %stream_of;
my $select = IO::Select->new();
unless ($closed_reader) {
    $select->add($out_r);
    $stream_of{fileno $out_r} = 'out';
}
unless ($one_pipe) {
    $select->add($err_r);
    $stream_of{fileno $err_r} = 'err';
}

my ($first, $last, $signalled, $ended, $status, $eof, $probe) = (undef) x 7;
my $ended_first = 0;
# Lines of standard output (or of the one pipe) as they arrive.
my $lines_seen = 0;
while (1) {
    if (!defined $ended && waitpid($pid, WNOHANG) == $pid) {
        $status = $?;
        $ended = time;
    }
    last if defined $ended && ($select->count == 0 || time - $ended > 2);
    for my $handle ($select->can_read(0.002)) {
        my $stream = $stream_of{fileno $handle};
        my $bytes;
        if (!sysread($handle, $bytes, 65536)) {
            $select->remove($handle);
            next;
        }
        $text{$stream} .= $bytes;
        next unless $stream eq 'out';
        my $now = time;
        my $lines = ($text{out} =~ tr/\n//);
        next if $lines == $lines_seen;
        $lines_seen = $lines;
        $last = $now;
        $first //= $now;
    }
    $eof = time if defined $ended && !defined $eof && $select->count == 0;
    if (defined $first && defined $probe_in && !defined $probe) {
        print $probe_in "?\n";
        my $answer = '';
        my $reader = IO::Select->new($probe_out);
        while ($answer !~ /\n/ && $reader->can_read(2)) {
            sysread($probe_out, my $bytes, 4096) or last;
            $answer .= $bytes;
        }
        ($probe) = $answer =~ /^(.*)$/m;
        $probe //= '(no answer)';
    }
    if (defined $signal && !defined $signalled
        && (defined $first && time - $first >= $signal_after / 1000 || time - $start > 30)) {
        $signalled = time;
        if (defined $ended || waitpid($pid, WNOHANG) == $pid) {
            $status //= $?;
            $ended //= time;
            $ended_first = 1;
        } else {
            kill $signal, $pid;
        }
    }
}
$eof = time if !defined $eof && $select->count == 0;
$ended_first = 1 if defined $signal && !defined $signalled;
my (undef, undef, $child_user, $child_system) = times;
my $left = kill(0, -$pid) ? 1 : 0;
kill 'KILL', -$pid if $left;
if (defined $probe_pid) {
    close $probe_in;
    waitpid($probe_pid, 0);
}

open(my $out_file, '>', $out) or die "$out: $!\n";
print $out_file $text{out};
close $out_file;
unless ($one_pipe) {
    open(my $err_file, '>', $err) or die "$err: $!\n";
    print $err_file $text{err};
    close $err_file;
}

my $code = $status & 127 ? 128 + ($status & 127) : $status >> 8;
my $ms = sub { defined $_[0] ? sprintf('%d', ($_[0] - $start) * 1000) : '-' };
printf "status=%d ms=%d cpu_ms=%d first_ms=%s last_ms=%s ended_first=%d signal_ms=%s eof_ms=%s left=%d probe=%s\n",
    $code, ($ended - $start) * 1000, ($child_user + $child_system) * 1000, $ms->($first), $ms->($last),
    $ended_first, defined $signalled && !$ended_first ? sprintf('%d', ($ended - $signalled) * 1000) : '-',
    defined $eof ? sprintf('%d', ($eof - $ended) * 1000) : 'open', $left,
    defined $probe ? $probe =~ s/\s/_/gr : '-';
