# Each target does all set-up on a fresh Debian 12 machine: packages, configure, build.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build test test-linux demo pictures bench clean install uninstall package windows test-windows

# make windows: the Windows deliverables, cross-compiled with mingw-w64 into their own folder.
WINDOWS_BUILD_DIR ?= build-windows

# make install: into your home, where hosts look for your plug-ins (~/.clap, ~/.lv2, ~/.vst3)
# and the programs into ~/.local/bin. PREFIX=/usr (or any other folder) installs into
# PREFIX/lib/clap, PREFIX/lib/lv2, PREFIX/lib/vst3 and PREFIX/bin; DESTDIR stages it.
PREFIX ?= $(HOME)

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# Everything CI runs: the Linux suites first, then the Windows build and its suites under Wine,
# with every render compared bit for bit with the Linux build's.
test: test-linux
	$(MAKE) --no-print-directory test-windows

test-linux: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

# Renders the built-in demo phrase through the built Halvane.clap, loaded as a CLAP host loads
# it, on the "Default" factory preset, with a report and a plot.
demo: build
	mkdir -p demo
	$(BUILD_DIR)/tools/halvane-render --clap $(BUILD_DIR)/Halvane_artefacts/CLAP/Halvane.clap \
		--signal demo --preset Default -o demo/halvane-demo.wav --report --plot demo/halvane-demo.png

# Redraws the pictures at the top of the README (docs/images): the editor and the open preset
# browser with the factory presets, drawn by halvane-snapshot, and the decay plot of the demo.
pictures: build
	mkdir -p docs/images
	$(BUILD_DIR)/tools/halvane-snapshot -o docs/images/editor.png --preset Default
	$(BUILD_DIR)/tools/halvane-snapshot -o docs/images/browser.png --preset Default --browser
	$(BUILD_DIR)/tools/halvane-render --clap $(BUILD_DIR)/Halvane_artefacts/CLAP/Halvane.clap \
		--signal demo --preset Default -o $(BUILD_DIR)/pictures-demo.wav --plot docs/images/decay.png

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Removes exactly what make install put there, from the list it wrote.
uninstall:
	DESTDIR="$(DESTDIR)" cmake -DPREFIX="$(PREFIX)" -P cmake/HalvaneUninstall.cmake

# The Debian package: $(BUILD_DIR)/halvane_<version>_<arch>.deb
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# Halvane.clap, the VST3 bundle, Halvane.exe, halvane-render.exe, halvane-snapshot.exe, the
# installer and the zip, in $(WINDOWS_BUILD_DIR) (the CMake preset "windows" configures the same).
windows:
	scripts/bootstrap --windows
	cmake -S . -B $(WINDOWS_BUILD_DIR) --toolchain cmake/MingwW64Toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
		-DHALVANE_LINUX_BUILD=$(abspath $(BUILD_DIR)) $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD_DIR) --parallel $(JOBS) --target halvane_windows_deliverables

# The Windows test suites under Wine, and the renders compared with the Linux build's (which
# this builds first).
test-windows: windows build
	cmake --build $(WINDOWS_BUILD_DIR) --parallel $(JOBS) --target halvane_windows_tests
	cd $(WINDOWS_BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR)
