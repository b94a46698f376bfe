# Homebrew formula for orvane. This repository is its own tap. Since Homebrew
# 6.0 a formula from a tap that is not Homebrew's own loads only once trusted,
# so the trust comes first (see https://docs.brew.sh/Tap-Trust):
#   brew trust --formula orvane/orvane/orvane
#   brew tap orvane/orvane https://github.com/orvane/orvane
#   brew install orvane/orvane/orvane          # the latest release
#   brew install --HEAD orvane/orvane/orvane   # the tip of main
# The release workflow writes the url and sha256 lines of each release
# (scripts/point-formula.sh) once it has published its tarball. Until the
# first release there is none: the formula then builds the tip of main only
# (--HEAD), and names no tarball that does not exist.
class Orvane < Formula
  desc "Report, request or wait for the download of a file in iCloud Drive"
  homepage "https://github.com/orvane/orvane"
  license "MIT"
  head "https://github.com/orvane/orvane.git", branch: "main"

  depends_on "cmake" => :build
  depends_on arch: :arm64
  depends_on macos: :tahoe

  # No tests and no -Werror: a warning that a newer Xcode adds must not stop
  # an install.
  def install
    system "cmake", "-S", ".", "-B", "build", "-DBUILD_TESTING=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    (testpath/"local.txt").write "content\n"
    assert_equal "ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n",
                 shell_output("#{bin}/orvane --status #{testpath}/local.txt")
    assert_equal "Usage: orvane --request-download <file-path>\n",
                 shell_output("#{bin}/orvane --help 2>&1", 2)
    assert_equal "NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.\n",
                 shell_output("#{bin}/orvane --download-and-wait #{testpath}/local.txt 2>&1", 6)
  end
end
