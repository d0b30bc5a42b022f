#!/usr/bin/perl
# Makes the system identifiers of the unpacked packages under ROOT name
# their files inside ROOT, as relative paths, the way an installed system
# would find them:
#   - an absolute path (/usr/share/...) names ROOT/usr/share/...;
#   - a literal that names no file (a web address, or a file that the
#     package keeps elsewhere) is looked up in the packages' catalog files,
#     first by system identifier, then by the public identifier before it.
# A literal that already names a file, or that no catalog knows, is left as
# it is. Only the system literals of PUBLIC and SYSTEM identifiers in DTDs,
# entity sets and documents change; every other byte stays.
#
# usage: localize-identifiers.pl ROOT
use strict;
use warnings;
use File::Basename qw(dirname);
use File::Find qw(find);
use File::Spec;

@ARGV == 1 or die "usage: localize-identifiers.pl ROOT\n";
my $root = File::Spec->rel2abs($ARGV[0]);

sub slurp {
  my ($path) = @_;
  open(my $fh, '<:raw', $path) or die "cannot read $path: $!\n";
  local $/;
  my $text = <$fh>;
  close $fh;
  return $text;
}

# A path as the file system inside ROOT sees it: absolute ones below ROOT,
# relative ones from dir.
sub inside {
  my ($path, $dir) = @_;
  return $root . $path if $path =~ m{^/};
  return "$dir/$path";
}

my @catalogs;
my @texts;
find({ no_chdir => 1, wanted => sub {
  return unless -f $_ && !-l $_;
  if (m{/catalog\.xml$}) { push @catalogs, $_ }
  elsif (/\.(?:dtd|mod|ent|xml)$/) { push @texts, $_ }
} }, $root);

# identifier => file, from every catalog; the first entry for a key wins.
my (%bySystem, %byPublic);
for my $catalog (sort @catalogs) {
  my $dir = dirname($catalog);
  my $text = slurp($catalog);
  $text =~ s/<!--.*?-->//gs;
  while ($text =~ /<(public|system)\s+(?:publicId|systemId)\s*=\s*(["'])(.*?)\2\s+uri\s*=\s*(["'])(.*?)\4/gs) {
    my ($kind, $id, $uri) = ($1, $3, $5);
    $uri =~ s{^file://}{};
    my $file = inside($uri, $dir);
    next unless -f $file;
    my $map = $kind eq 'public' ? \%byPublic : \%bySystem;
    $map->{$id} //= $file;
  }
}

sub relativeTo {
  my ($file, $dir) = @_;
  return File::Spec->abs2rel(File::Spec->rel2abs($file), File::Spec->rel2abs($dir));
}

# The literal that names the entity from a file in dir.
sub localize {
  my ($public, $system, $dir) = @_;
  return $system if $system !~ m{^/} && -f inside($system, $dir);
  return relativeTo(inside($system, $dir), $dir) if $system =~ m{^/} && -f inside($system, $dir);
  my $file = $bySystem{$system};
  $file //= $byPublic{$public} if defined $public;
  return defined $file ? relativeTo($file, $dir) : $system;
}

my $literal = qr/"[^"]*"|'[^']*'/;
my $changed = 0;
for my $path (@texts) {
  my $text = slurp($path);
  next unless $text =~ /PUBLIC|SYSTEM/;
  my $dir = dirname($path);
  my $before = $text;
  $text =~ s{\b(PUBLIC|SYSTEM)(\s+)($literal)(?:(\s+)($literal))?}{
    my ($keyword, $gap1, $first, $gap2, $second) = ($1, $2, $3, $4 // '', $5);
    my ($public, $system, $rest) = ($first, $second, '');
    if ($keyword eq 'SYSTEM') {
      ($public, $system, $rest) = (undef, $first, defined $second ? $gap2 . $second : '');
      $gap2 = '';
    }
    my $written = $system;
    if (defined $system) {
      my $quote = substr($system, 0, 1);
      my $name = substr($system, 1, -1);
      my $new = localize(defined $public ? substr($public, 1, -1) : undef, $name, $dir);
      $written = $quote . $new . $quote if $new ne $name && index($new, $quote) < 0;
    }
    $keyword . $gap1 . (defined $public ? $public . $gap2 : '') . ($written // '') . $rest
  }ge;
  next if $text eq $before;
  open(my $out, '>:raw', $path) or die "cannot write $path: $!\n";
  print $out $text;
  close $out or die "cannot write $path: $!\n";
  ++$changed;
}
print "localize-identifiers: rewrote system identifiers in $changed files\n";
