#!/usr/bin/perl
# A broker that accepts connections on loopback and never answers; connections close only when
# this process ends. Writes its port to the file named by the first argument.
use strict;
use warnings;
use IO::Socket::INET;

my $listener = IO::Socket::INET->new(Listen => 16, LocalAddr => '127.0.0.1', LocalPort => 0, ReuseAddr => 1)
    or die "silent broker: cannot listen: $!\n";
open(my $out, '>', "$ARGV[0].tmp") or die "silent broker: $!\n";
print $out $listener->sockport, "\n";
close $out;
rename("$ARGV[0].tmp", $ARGV[0]) or die "silent broker: $!\n";

my @held;
while (my $connection = $listener->accept) {
    push @held, $connection;
}
