# make test: install what is missing, build with sanitizers, run the tests.
# make run:  install what is missing, build optimised, run the port.
# make build / make bench: the optimised build, and its figures.

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev lld libgtest-dev python3 python3-toml cc65 \
            libsdl2-dev libx11-dev liblz4-dev libfreetype-dev libstb-dev libgl-dev libgl1-mesa-dri xvfb xauth xdotool libxdamage1 libxtst6 zip \
            fonts-lato fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji zenity clang-format
JOBS     ?= $(shell nproc)
BUILD    := build
TESTDIR  := build-test

.PHONY: all deps build test run bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  if [ "$$(id -u)" != 0 ]; then echo "missing packages:$$missing (run as root to install them)"; exit 1; fi; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	fi
	@./tools/fetch-imgui.sh $(BUILD)/deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNES_TESTS=OFF -DNES_LTO_JOBS=$(JOBS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNES_SANITIZE=ON -DNES_TESTS=ON >/dev/null
	cmake --build $(TESTDIR) -j $(JOBS)
	cd $(TESTDIR) && ctest --output-on-failure -j $(JOBS)

run: build
	./tools/run-port.sh $(BUILD)

bench: build
	./tools/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(TESTDIR)
