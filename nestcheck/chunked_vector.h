// A sequence that grows in fixed chunks: growing it never copies what it
// holds, so its peak memory is what it holds, not two or three times that
// while a vector moves to a larger block.
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

// Stores elements in separately allocated arrays of equal length, listed in chunks_, while size_
// counts the entries in use. An index splits into a chunk number, its high bits, and a place in
// that chunk, its low bits; element access, back() and the iterators all go through that split.
// Growing may move the list of chunks but not the chunks, so references to elements outlast
// push_back. No access checks its bounds: callers keep indices below size().
template <typename T>
class chunked_vector {
    // push_back assigns over whatever a slot holds and pop_back destroys nothing, which suits only
    // types with no copying or destruction of their own.
    static_assert(std::is_trivially_copyable_v<T>);
    // 2^14 entries: a few hundred KiB a chunk for the records kept here.
    static constexpr std::size_t shift = 14;
    // Must stay a power of two: chunk - 1 then serves as the mask for the place in a chunk.
    static constexpr std::size_t chunk = std::size_t{1} << shift;

  public:
    // Enough of an iterator to sort with.
    template <bool is_const>
    struct basic_iterator {
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using owner = std::conditional_t<is_const, const chunked_vector, chunked_vector>;
        using reference = std::conditional_t<is_const, const T&, T&>;
        using pointer = std::conditional_t<is_const, const T*, T*>;
        owner* v = nullptr;
        // A position rather than an address, so an iterator stays usable after push_back; an end()
        // taken earlier keeps the old size.
        std::size_t i = 0;

        reference operator*() const
        {
            return (*v)[i];
        }
        pointer operator->() const
        {
            return &(*v)[i];
        }
        reference operator[](difference_type d) const
        {
            // A negative d wraps when cast, and the unsigned sum wraps back: i = 5 and d = -2 give
            // 3.
            return (*v)[i + static_cast<std::size_t>(d)];
        }
        basic_iterator& operator++()
        {
            ++i;
            return *this;
        }
        basic_iterator operator++(int)
        {
            return {v, i++};
        }
        basic_iterator& operator--()
        {
            --i;
            return *this;
        }
        basic_iterator operator--(int)
        {
            return {v, i--};
        }
        basic_iterator& operator+=(difference_type d)
        {
            i += static_cast<std::size_t>(d);
            return *this;
        }
        basic_iterator& operator-=(difference_type d)
        {
            i -= static_cast<std::size_t>(d);
            return *this;
        }
        friend basic_iterator operator+(basic_iterator a, difference_type d)
        {
            return a += d;
        }
        friend basic_iterator operator+(difference_type d, basic_iterator a)
        {
            return a += d;
        }
        friend basic_iterator operator-(basic_iterator a, difference_type d)
        {
            return a -= d;
        }
        friend difference_type operator-(const basic_iterator& a, const basic_iterator& b)
        {
            // Cast before subtracting, so that 3 - 5 gives -2.
            return static_cast<difference_type>(a.i) - static_cast<difference_type>(b.i);
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b)
        {
            // The owner is not compared: both iterators must be of the same vector.
            return a.i == b.i;
        }
        friend auto operator<=>(const basic_iterator& a, const basic_iterator& b)
        {
            return a.i <=> b.i;
        }
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    iterator begin()
    {
        return {this, 0};
    }
    iterator end()
    {
        return {this, size_};
    }
    const_iterator begin() const
    {
        return {this, 0};
    }
    const_iterator end() const
    {
        return {this, size_};
    }

    std::size_t size() const
    {
        return size_;
    }
    bool empty() const
    {
        return size_ == 0;
    }
    T& operator[](std::size_t i)
    {
        // For i = 20000, chunk 1 and place 20000 - 16384 = 3616.
        return chunks_[i >> shift][i & (chunk - 1)];
    }
    const T& operator[](std::size_t i) const
    {
        return chunks_[i >> shift][i & (chunk - 1)];
    }
    T& back()
    {
        // Needs a non-empty vector, as size_ - 1 wraps at 0.
        return (*this)[size_ - 1];
    }
    void push_back(const T& value)
    {
        // A multiple of chunk alone does not call for a new one: after pop_back from 16385 to
        // 16384 entries, the second chunk is still there and is used again.
        if ((size_ & (chunk - 1)) == 0 && (size_ >> shift) == chunks_.size())
            chunks_.push_back(std::make_unique_for_overwrite<T[]>(chunk));
        (*this)[size_++] = value;
    }
    void pop_back()
    {
        --size_;
    }

  private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};
